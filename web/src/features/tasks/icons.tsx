import {
  BookOpen, BrainCircuit, Brush, Bug, ChartColumn, ChartPie, ClipboardCheck, Cloud, Code, Cog, Cpu, CreditCard, Database,
  FileText, Flame, FlaskConical, FolderKanban, Gamepad2, Gauge, GitBranch, Globe, GraduationCap, Handshake, Headset,
  KeyRound, Layers, Lightbulb, Megaphone, Monitor, Newspaper, Palette, PenTool, Phone, Plug, RefreshCw, Rocket, Search,
  Server, ShieldCheck, ShoppingCart, Smartphone, Sparkles, SquareCheckBig, TrendingUp, Users, Wallet, Webhook, Wrench,
  type LucideIcon,
} from "lucide-react";

export const TASK_ICONS: Readonly<Record<string, LucideIcon>> = {
  bug: Bug, feature: Sparkles, fix: Wrench, refactor: RefreshCw, release: Rocket, hotfix: Flame, code: Code,
  branch: GitBranch, test: FlaskConical, qa: ClipboardCheck, security: ShieldCheck, performance: Gauge,
  database: Database, infra: Server, api: Plug, design: Palette, docs: BookOpen, mobile: Smartphone,
  research: Search, idea: Lightbulb, meeting: Users, call: Phone, marketing: Megaphone, analytics: ChartColumn,
  billing: CreditCard,
};

export const PROJECT_ICONS: Readonly<Record<string, { icon: LucideIcon; color: string }>> = {
  launch: { icon: Rocket, color: "#f97316" }, web: { icon: Globe, color: "#3b82f6" },
  mobile: { icon: Smartphone, color: "#10b981" }, desktop: { icon: Monitor, color: "#64748b" },
  design: { icon: PenTool, color: "#ec4899" }, brand: { icon: Brush, color: "#a855f7" },
  game: { icon: Gamepad2, color: "#8b5cf6" }, content: { icon: Newspaper, color: "#f59e0b" },
  api: { icon: Webhook, color: "#06b6d4" }, cloud: { icon: Cloud, color: "#0ea5e9" },
  platform: { icon: Layers, color: "#6366f1" }, ai: { icon: BrainCircuit, color: "#d946ef" },
  hardware: { icon: Cpu, color: "#14b8a6" }, security: { icon: KeyRound, color: "#ef4444" },
  ops: { icon: Cog, color: "#78716c" }, docs: { icon: FileText, color: "#475569" },
  growth: { icon: TrendingUp, color: "#22c55e" }, sales: { icon: Handshake, color: "#eab308" },
  support: { icon: Headset, color: "#f43f5e" }, ecommerce: { icon: ShoppingCart, color: "#ea580c" },
  finance: { icon: Wallet, color: "#059669" }, people: { icon: Users, color: "#6366f1" },
  analytics: { icon: ChartPie, color: "#7c3aed" }, education: { icon: GraduationCap, color: "#0284c7" },
};

const HEX = /^#[0-9a-fA-F]{6}$/;

/** The tile's background: the colour at a low alpha, or a wash of the accent for anything that is not #rrggbb. */
export function iconTint(color: string | null | undefined): string {
  return typeof color === "string" && HEX.test(color)
    ? `${color}24`
    : "color-mix(in srgb, var(--hl-acc) 14%, transparent)";
}

function lookup<T>(table: Readonly<Record<string, T>>, name: string | null | undefined): T | undefined {
  return typeof name === "string" && Object.hasOwn(table, name) ? table[name] : undefined;
}

function Tile({ Glyph, color, size, radius }: { Glyph: LucideIcon; color: string; size: number; radius: number }) {
  return (
    <span
      aria-hidden="true"
      className="inline-flex flex-none items-center justify-center"
      style={{ width: size, height: size, borderRadius: radius, background: iconTint(color), color }}
    >
      <Glyph size={Math.round(size * 0.53)} strokeWidth={2.1} />
    </span>
  );
}

export function TaskIcon({
  icon,
  projectColor,
  size = 30,
  radius = 9,
}: {
  icon?: string | null;
  projectColor?: string | null;
  size?: number;
  radius?: number;
}) {
  const Glyph = lookup(TASK_ICONS, icon) ?? SquareCheckBig;
  return <Tile Glyph={Glyph} color={projectColor || "var(--hl-acc)"} size={size} radius={radius} />;
}

export function ProjectIcon({
  icon,
  color,
  size = 32,
  radius = 10,
}: {
  icon?: string | null;
  color?: string | null;
  size?: number;
  radius?: number;
}) {
  const entry = lookup(PROJECT_ICONS, icon);
  return <Tile Glyph={entry?.icon ?? FolderKanban} color={entry?.color ?? (color || "#3478f6")} size={size} radius={radius} />;
}
