// The notebook themes: the colours of the outputs. The editor page paints the area
// around the frame with the background this page reports.

interface Palette {
  background: string;
  foreground: string;
  muted: string;
  link: string;
  error: string;
  dark: boolean;
}

const light = { error: '#e7040f', dark: false };
const dark = { error: '#ff6b6b', dark: true };

/** Every theme code the editor offers, with its colours. */
export const themes: Readonly<Record<string, Palette>> = {
  air: { ...light, background: '#ffffff', foreground: '#1b1e23', muted: '#6b6f76', link: '#3b5fc0' },
  coffee: { ...dark, background: '#2b211c', foreground: '#e9ddd0', muted: '#a8978a', link: '#e0a86a' },
  cotton: { ...light, background: '#fbf7f4', foreground: '#2b2a33', muted: '#7a7685', link: '#b0457a' },
  'deep-space': { ...dark, background: '#000000', foreground: '#dfe3ea', muted: '#8b93a1', link: '#7aa2ff' },
  glacier: { ...light, background: '#f3f8fb', foreground: '#18303f', muted: '#5c7485', link: '#1e6fa8' },
  ink: { ...dark, background: '#1a1b26', foreground: '#d5d8e6', muted: '#8a8fa8', link: '#8fb8ff' },
  midnight: { ...dark, background: '#0b1526', foreground: '#d8e0ec', muted: '#8796ad', link: '#6cb2ff' },
  'near-midnight': { ...dark, background: '#161a21', foreground: '#d9dde3', muted: '#8c939e', link: '#79a7f5' },
  'ocean-floor': { ...dark, background: '#0f2027', foreground: '#cfe3e6', muted: '#7f9ea3', link: '#5ad1c8' },
  parchment: { ...light, background: '#f8f1e3', foreground: '#3a3024', muted: '#80725f', link: '#8a4b12' },
  slate: { ...dark, background: '#262b33', foreground: '#e1e5eb', muted: '#98a1ad', link: '#8ab4f8' },
  stark: { ...light, background: '#ffffff', foreground: '#000000', muted: '#555555', link: '#0000ee' },
  'sun-faded': { ...light, background: '#fdf6e3', foreground: '#586e75', muted: '#93a1a1', link: '#268bd2' },
};

/** Applies a theme to the page and answers its background colour; unknown codes get "air". */
export function applyTheme(code: string): string {
  const palette = themes[code] ?? themes.air;
  const root = document.documentElement;
  root.dataset.theme = Object.hasOwn(themes, code) ? code : 'air';
  root.style.colorScheme = palette.dark ? 'dark' : 'light';
  root.style.setProperty('--theme-background', palette.background);
  root.style.setProperty('--theme-foreground', palette.foreground);
  root.style.setProperty('--theme-foreground-muted', palette.muted);
  root.style.setProperty('--theme-link', palette.link);
  root.style.setProperty('--theme-error', palette.error);
  return palette.background;
}
