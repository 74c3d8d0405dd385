// The shell's key-value stores (JSON files in the application's data folder). One store
// per name in the whole process: the page and the native side see the same values.
import { invoke } from './bridge.ts';

/** A store opened by this page. */
export interface Store {
  /** The value stored under the key, or null when there is none. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  /** Whether there was a value to delete. */
  delete(key: string): Promise<boolean>;
  /** Writes the store's file now. */
  save(): Promise<void>;
}

/** Opens (or joins) the store of that plain file name, such as "store.json". */
export async function loadStore(name: string): Promise<Store> {
  const rid = await invoke<number>('plugin:store|load', { path: name });
  return {
    get: async (key) => {
      const [value, found] = await invoke<[unknown, boolean]>('plugin:store|get', { rid, key });
      return found ? value : null;
    },
    set: (key, value) => invoke<void>('plugin:store|set', { rid, key, value }),
    delete: (key) => invoke<boolean>('plugin:store|delete', { rid, key }),
    save: () => invoke<void>('plugin:store|save', { rid }),
  };
}
