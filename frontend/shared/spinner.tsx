// The spinner icon. It does not turn by itself: callers add "animate-spin" and a size.
import type { SVGProps } from 'react';

/** A 16×16 ring with a 135° arc; props go to the <svg>, where the icon's own attributes win. */
export function Spinner(props: SVGProps<SVGSVGElement>) {
  return (
    <svg
      {...props}
      xmlns="http://www.w3.org/2000/svg"
      width="16"
      height="16"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="4"
    >
      <circle cx="12" cy="12" r="10" strokeOpacity="0.25" />
      <path d="M12 2A10 10 0 0 1 19.0710678 19.0710678" strokeOpacity="0.75" strokeLinecap="round" />
    </svg>
  );
}
