// The local profile's settings, read from the one settings file.
import { loadSettings } from '../../scripts/lib/settings.ts';

export const settings = loadSettings();
