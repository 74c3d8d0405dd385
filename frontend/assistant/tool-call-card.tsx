// The card of one tool call in the conversation: what the call does, whether its input
// still streams, was cut off or failed, and for a pending change the Allow and Deny buttons.
import type { ReactNode } from 'react';
import { twMerge } from 'tailwind-merge';
import { iconButtonClass } from '../editor/view/icon-button.ts';
import { CheckIcon, CloseIcon } from '../editor/view/icons.tsx';
import { formatKeys } from '../editor/keys/key-labels.ts';
import { Spinner } from '../shared/spinner.tsx';
import { useStickToBottom } from 'use-stick-to-bottom';
import type { AgentStatus, AgentToolPart, ToolCallApprover } from './use-agent.ts';

/** A pending call's decision; `first` marks the call that Mod-Y and Mod-Z decide. */
export interface Approver {
  readonly approve: ToolCallApprover;
  readonly first: boolean;
}

export interface ToolCallCardProps {
  readonly summary: string;
  readonly status: AgentStatus;
  readonly part: AgentToolPart;
  readonly approver?: Approver;
  readonly children?: ReactNode;
}

const decisionButtonClass = twMerge(iconButtonClass, 'border border-gray-300 w-auto p-1 h-6 bg-white');

export function ToolCallCard({ summary, status, part, approver, children }: ToolCallCardProps) {
  const streaming = part.state === 'input-streaming' && status === 'streaming';
  const interrupted = part.state === 'input-streaming' && status === 'ready';
  const failed = part.state === 'output-error' && Boolean(part.errorText);
  const header = (
    <span className="inline-flex gap-1 items-center">
      {summary}
      {streaming ? (
        <Spinner className="animate-spin text-gray-500 size-3" />
      ) : interrupted ? (
        <span title="Interrupted">
          <CloseIcon className="text-gray-500" />
        </span>
      ) : failed ? (
        <span title={part.errorText}>
          <CloseIcon className="text-red-500" />
        </span>
      ) : null}
    </span>
  );
  const body = children ?? null;
  if (body === null && !approver) return <div className="text-xs text-gray-600">{header}</div>;
  if (streaming || approver) {
    return (
      <div className="flex flex-col gap-2 rounded bg-white p-2 border border-gray-300 text-xs">
        {header}
        {body}
        {approver ? <Decision approver={approver} /> : null}
      </div>
    );
  }
  return (
    <details className="flex flex-col open:gap-2 rounded open:bg-white open:p-2 open:border border-gray-300 text-xs text-gray-600 open:text-inherit">
      <summary>{header}</summary>
      {body}
    </details>
  );
}

/** Either button may be pressed while the input still streams; the call then runs, or fails, once it is complete. */
function Decision({ approver: { approve, first } }: { readonly approver: Approver }) {
  return (
    <div className="flex gap-1 -mx-2 px-2 pt-2 border-t border-gray-200">
      <button type="button" className={decisionButtonClass} onClick={() => approve(true)}>
        <CheckIcon />
        {first ? 'Allow ' + formatKeys('Mod-Y') : 'Allow'}
      </button>
      <button type="button" className={decisionButtonClass} onClick={() => approve(false)}>
        <CloseIcon />
        {first ? 'Deny ' + formatKeys('Mod-Z') : 'Deny'}
      </button>
    </div>
  );
}

export type ToolCodeCardProps = Omit<ToolCallCardProps, 'children'>;

/** A card whose body shows the call's code, kept scrolled to its end while it streams in. */
export function ToolCodeCard(props: ToolCodeCardProps) {
  const { scrollRef, contentRef } = useStickToBottom({ resize: 'instant', initial: 'instant' });
  const code = toolInput(props.part).code;
  return (
    <ToolCallCard {...props}>
      <div ref={scrollRef} className="rounded-b border-t border-gray-200 bg-gray-50 p-2 -mx-2 -mb-2 max-h-48 overflow-scroll">
        <pre ref={contentRef}>
          <code>{typeof code === 'string' ? code.trim() : '…'}</code>
        </pre>
      </div>
    </ToolCallCard>
  );
}

/** The members of a call's input that have arrived so far. */
export function toolInput(part: AgentToolPart): Readonly<Record<string, unknown>> {
  const input: unknown = part.input;
  return typeof input === 'object' && input !== null ? (input as Record<string, unknown>) : {};
}
