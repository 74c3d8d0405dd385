// A module loaded at its first use, once. The pages' modules come with the program, so a
// load that failed does not succeed later: it is not tried again, and what needs the
// module fails with why.

/** A value (what a module gives) that loads at first use. */
export interface LoadedAtFirstUse<T> {
  /** Starts the load, once; resolves when the value is there, rejects when it could not be loaded. */
  load(): Promise<void>;
  /**
   * The loaded value. Until it is there this starts the load and throws `waiting(load)`;
   * after a failed load it throws an error that names `what` and the failure.
   */
  get(): T;
}

export function loadedAtFirstUse<T>(what: string, importer: () => Promise<T>, waiting: (load: Promise<void>) => Error): LoadedAtFirstUse<T> {
  let value: { readonly loaded: T } | undefined;
  let failure: unknown;
  let loading: Promise<void> | undefined;
  const load = () =>
    (loading ??= importer().then(
      (loaded) => {
        value = { loaded };
      },
      (error: unknown) => {
        failure = error;
        throw error;
      },
    ));
  return {
    load,
    get() {
      if (value) return value.loaded;
      const started = load();
      if (failure !== undefined) throw new Error(`${what} could not be loaded: ${failure instanceof Error ? failure.message : String(failure)}`);
      // Whoever waits for the load sees its failure; this promise's own rejection is handled.
      started.catch(() => {});
      throw waiting(started);
    },
  };
}
