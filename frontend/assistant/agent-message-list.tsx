// The conversation as the panel shows it: the visible messages' parts in order, as
// Markdown or tool-call cards, in a column that keeps to its bottom as replies grow.
import { useStickToBottom } from 'use-stick-to-bottom';
import { AgentMarkdown } from './agent-markdown.tsx';
import { ToolCallCard, ToolCodeCard, toolInput, type Approver } from './tool-call-card.tsx';
import { isToolPart, snapshotPartType, type Agent, type AgentMessage, type AgentMessagePart, type AgentStatus } from './use-agent.ts';

export interface AgentMessageListProps {
  readonly status: AgentStatus;
  readonly messages: readonly AgentMessage[];
  readonly getToolCallApprover: Agent['getToolCallApprover'];
}

export function AgentMessageList({ status, messages, getToolCallApprover }: AgentMessageListProps) {
  const { scrollRef, contentRef } = useStickToBottom();
  // Only the first pending call carries the chord labels: it is the one Mod-Y and Mod-Z decide.
  let first = true;
  const rendered = [];
  for (const message of messages) {
    if (message.metadata?.hidden) continue;
    for (const [index, part] of message.parts.entries()) {
      const approve = getToolCallApprover(part);
      const approver = approve ? { approve, first } : undefined;
      if (approve) first = false;
      rendered.push(<AgentMessagePart key={`${message.id}-${index}`} status={status} message={message} part={part} approver={approver} />);
    }
  }
  return (
    <div ref={scrollRef} className="max-h-full overflow-y-scroll p-4 pb-24">
      <div ref={contentRef} className="flex flex-col gap-4">
        {rendered}
      </div>
    </div>
  );
}

export interface AgentMessagePartProps {
  readonly status: AgentStatus;
  readonly message: AgentMessage;
  readonly part: AgentMessagePart;
  readonly approver?: Approver;
}

export function AgentMessagePart({ status, message, part, approver }: AgentMessagePartProps) {
  if (part.type === 'step-start' || part.type === snapshotPartType) return null;
  if (part.type === 'text') return <AgentMarkdown value={part.text} role={message.role} />;
  const summary = isToolPart(part) ? toolSummary(part.type, toolInput(part), part.state) : undefined;
  if (!isToolPart(part) || summary === undefined) {
    console.warn('unrecognized agent message part type', part.type);
    return null;
  }
  const card = { summary, status, part };
  switch (part.type) {
    case 'tool-insertCell':
    case 'tool-editCell':
      return <ToolCodeCard {...card} approver={approver} />;
    case 'tool-deleteCell':
      return <ToolCallCard {...card} approver={approver} />;
    default:
      return <ToolCallCard {...card} />;
  }
}

/** The summary line of a tool call's card; undefined for a tool the panel does not show. */
export function toolSummary(type: string, input: Readonly<Record<string, unknown>>, state: string): string | undefined {
  const shown = (value: unknown) => (value === undefined || value === null ? '…' : String(value));
  switch (type) {
    case 'tool-skill':
      return 'Skill: ' + (typeof input.name === 'string' ? skillLabel(input.name) : '…');
    case 'tool-inspectCell':
      return 'Inspect cell ' + shown(input.cellId);
    case 'tool-insertCell':
      return 'Insert cell' + (input.beforeCellId === undefined || input.beforeCellId === null ? '' : ' before cell ' + String(input.beforeCellId));
    case 'tool-editCell':
      return 'Edit cell ' + shown(input.cellId);
    case 'tool-moveCell': {
      // While the input streams, a missing target may still come; once complete it means the end.
      const target =
        input.beforeCellId === undefined && state === 'input-streaming'
          ? '…'
          : input.beforeCellId === undefined || input.beforeCellId === null
            ? 'to end'
            : 'before cell ' + String(input.beforeCellId);
      return 'Move cell ' + shown(input.cellId) + ' ' + target;
    }
    case 'tool-deleteCell':
      return 'Delete cell ' + shown(input.cellId);
  }
  return undefined;
}

/** A skill's path as a label: without its extension, its folders joined by thin-spaced triangles. */
export function skillLabel(path: string): string {
  return path.replace(/\.\w+$/, '').replaceAll('/', '\u2009\u25B8\u2009');
}
