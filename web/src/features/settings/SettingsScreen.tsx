import { Button } from "@/components/ui/button";
import { ThemePicker } from "@/components/ui/theme-picker";

// The settings screen's frame; its panels arrive with the settings work.
export function SettingsScreen({ onClose, onLogout, onQuit }: { onClose: () => void; onLogout: () => void; onQuit: () => void }) {
  return (
    <main data-testid="settings-screen" className="hlv2 hl-main hl-settings flex flex-col gap-4 p-4">
      <h1 className="hl-screen-title">Settings</h1>
      <ThemePicker />
      <div className="flex gap-2">
        <Button variant="outline" onClick={onClose}>
          Back
        </Button>
        <Button variant="outline" onClick={onLogout}>
          Sign out
        </Button>
        <Button variant="destructive" onClick={onQuit}>
          Quit
        </Button>
      </div>
    </main>
  );
}
