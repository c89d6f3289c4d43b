// Hook point of the task suggestions; they arrive with the task-picker work.
export function useTaskSuggestions(_enabled: boolean): void {}
