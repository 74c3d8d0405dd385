// Editor page entry. Until the editor itself lands this shows a placeholder.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/styles.css';

function Placeholder() {
  return (
    <main className="flex h-screen items-center justify-center bg-white font-sans text-neutral-800">
      <h1 className="text-2xl font-semibold" data-testid="placeholder">Quorvalent Desktop</h1>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
