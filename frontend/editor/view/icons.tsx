// The small icons of the toolbar, the cell view and the assistant panel: 16 × 16, drawn in
// the current text colour. Callers' props go first, so they add classes and titles but
// cannot change the drawing.
import type { SVGProps } from 'react';

/** The props an icon passes on to its svg element. */
export type IconProps = SVGProps<SVGSVGElement>;

/** Four-pointed star with two small plus marks: the assistant. */
export function SparkleIcon(props: IconProps) {
  return (
    <svg {...props} width={16} height={16} viewBox="0 0 22 22" fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
      <path d="M13.5 5Q14.2 11.3 20.5 12Q14.2 12.7 13.5 19Q12.8 12.7 6.5 12Q12.8 11.3 13.5 5Z" />
      <path d="M5 2.5v4M3 4.5h4M4.5 16v3M3 17.5h3" />
    </svg>
  );
}

export function ArrowDownIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M12 9L8 13L4 9M8 12v-10" linejoin="round" />;
}

export function ArrowUpIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M4 7L8 3L12 7M8 4v10" linejoin="round" />;
}

export function CheckIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M4.59998 8.5L7.09998 10.6429L11.6 6" linecap="square" />;
}

export function CloseIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M4 4L8 8M12 12L8 8M8 8L12 4M8 8L4 12" />;
}

/** A page with a folded corner and a downward arrow at its lower right. */
export function ExportIcon(props: IconProps) {
  return <FillIcon {...props} path="M4 1h5.5L13 4.5V8h-2V6H8V3H4v10h4v2H4a2 2 0 0 1-2-2V3a2 2 0 0 1 2-2zM11 8.5h2v3.59l1.3-1.3 1.4 1.42L12 15.91l-3.7-3.7 1.4-1.42 1.3 1.3z" />;
}

/** A sheet over a second sheet, with a plus at the lower left. */
export function DuplicateIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M6 2h8v8H6zM10 14H2V6M4.5 8.5v3M3 10h3" linejoin="round" />;
}

export function PlusIcon(props: IconProps) {
  return <FillIcon {...props} path="M7 3h2v4h4v2H9v4H7V9H3V7h4z" />;
}

/** A push pin: head, body and needle. */
export function PinIcon(props: IconProps) {
  return <FillIcon {...props} path="M5 1h6v2h-1v4l2 2v2H9v3.5l-1 1.5-1-1.5V11H4V9l2-2V3H5z" />;
}

/** A play triangle with rounded corners. */
export function RunIcon(props: IconProps) {
  return <StrokeIcon {...props} path="M5 3l8 5-8 5z" linejoin="round" />;
}

/** A bin with a lid bar and two slots. */
export function DeleteIcon(props: IconProps) {
  return <FillIcon {...props} path="M6 1h4v1h4v2H2V2h4zM3 5h10l-1 10H4zM6 7v6h1.2V7zM8.8 7v6H10V7z" evenOdd />;
}

type StrokeIconProps = IconProps & { readonly path: string; readonly linejoin?: 'round'; readonly linecap?: 'square' };

function StrokeIcon({ path, linejoin, linecap, ...props }: StrokeIconProps) {
  return (
    <svg {...props} width={16} height={16} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={2} strokeLinejoin={linejoin} strokeLinecap={linecap}>
      <path d={path} />
    </svg>
  );
}

type FillIconProps = IconProps & { readonly path: string; readonly evenOdd?: boolean };

function FillIcon({ path, evenOdd, ...props }: FillIconProps) {
  return (
    <svg {...props} width={16} height={16} viewBox="0 0 16 16" fill="currentColor">
      <path d={path} fillRule={evenOdd ? 'evenodd' : undefined} clipRule={evenOdd ? 'evenodd' : undefined} />
    </svg>
  );
}
