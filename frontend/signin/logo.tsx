// The product mark shown in the corner of the sign-in page.
export function Logo() {
  return (
    <svg width="32" height="32" viewBox="0 0 32 32" role="img" aria-label="Quorvalent">
      <rect width="32" height="32" rx="7" fill="#1b1e23" />
      <circle cx="15" cy="15" r="7.5" fill="none" stroke="#ffffff" strokeWidth="3" />
      <path d="M19.5 19.5L25 25" stroke="#3b82f6" strokeWidth="3.5" strokeLinecap="round" />
    </svg>
  );
}
