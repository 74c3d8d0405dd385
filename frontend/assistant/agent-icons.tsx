// The assistant's send and stop icons: 16 × 16 outlines in the current text colour on a
// 24-unit grid. Callers' props go first, so they add classes and titles but cannot
// change the drawing.
import type { IconProps } from '../editor/view/icons.tsx';

/** A circle with an upward arrow. */
export function SendIcon(props: IconProps) {
  return (
    <AgentIcon {...props}>
      <circle cx="12" cy="12" r="10" />
      <path d="M16 12l-4-4-4 4M12 16V8" />
    </AgentIcon>
  );
}

/** A circle with a diagonal stroke. */
export function StopIcon(props: IconProps) {
  return (
    <AgentIcon {...props}>
      <circle cx="12" cy="12" r="10" />
      <path d="M4.93 4.93l14.14 14.14" />
    </AgentIcon>
  );
}

function AgentIcon({ children, ...props }: IconProps) {
  return (
    <svg {...props} width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
      {children}
    </svg>
  );
}
