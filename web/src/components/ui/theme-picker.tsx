import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { PALETTES, paletteById } from "@/theme/palettes";
import { useTheme } from "@/theme/themeStore";

interface Option {
  id: string;
  name: string;
  hint: string;
  swatch: readonly string[];
}

function options(): Option[] {
  const ink = paletteById("dark")!.swatch;
  const paper = paletteById("light")!.swatch;
  return [
    { id: "system", name: "System", hint: "Ink or Paper, as the OS is", swatch: [ink[0], ink[2], paper[0], paper[2]] },
    ...PALETTES.map((p) => ({ id: p.id, name: p.name, hint: p.hint, swatch: p.swatch })),
  ];
}

export function ThemePicker() {
  const { mode, setMode } = useTheme();
  return (
    <RadioGroup aria-label="Theme" value={mode} onValueChange={setMode} className="grid grid-cols-2 gap-2">
      {options().map((option) => (
        <label key={option.id} htmlFor={`theme-${option.id}`} title={option.hint} className="hl-theme-option" data-chosen={mode === option.id || undefined}>
          <RadioGroupItem id={`theme-${option.id}`} value={option.id} />
          <span className="hl-theme-swatch" aria-hidden="true">
            {option.swatch.map((colour, i) => (
              <i key={i} style={{ background: colour }} />
            ))}
          </span>
          <span className="truncate text-xs font-semibold text-[var(--text-primary)]">{option.name}</span>
        </label>
      ))}
    </RadioGroup>
  );
}
