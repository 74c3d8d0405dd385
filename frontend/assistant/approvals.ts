// The approval book of one conversation: for each tool call that changes cells, a
// one-shot promise of the user's decision. The first decision counts; later ones (a
// second click, a chord, "Allow all") are ignored. A decision may come while the call's
// input is still arriving: the call finds it waiting once its input is complete.

interface ApprovalRecord {
  readonly promise: Promise<boolean>;
  readonly resolve: (allow: boolean) => void;
}

export class ApprovalBook {
  private readonly records = new Map<string, ApprovalRecord>();
  private readonly decided = new Map<string, boolean>();

  /** `onDecision` runs once per call, when its decision is made. */
  constructor(private readonly onDecision: (toolCallId: string, allow: boolean) => void) {}

  /** The decision for a call, once made. */
  decision(toolCallId: string): boolean | undefined {
    return this.decided.get(toolCallId);
  }

  /** Waits for the call's decision; one made earlier answers at once. */
  wait(toolCallId: string): Promise<boolean> {
    return this.record(toolCallId).promise;
  }

  /** Resolves a call's approval, unless it has a decision already. Returns whether this decided the call. */
  decide(toolCallId: string, allow: boolean): boolean {
    if (this.decided.has(toolCallId)) return false;
    this.decided.set(toolCallId, allow);
    this.record(toolCallId).resolve(allow);
    this.onDecision(toolCallId, allow);
    return true;
  }

  private record(toolCallId: string): ApprovalRecord {
    let record = this.records.get(toolCallId);
    if (!record) {
      let resolve: (allow: boolean) => void = () => {};
      const promise = new Promise<boolean>((settle) => { resolve = settle; });
      record = { promise, resolve };
      this.records.set(toolCallId, record);
    }
    return record;
  }
}
