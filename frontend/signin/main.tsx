// Sign-in page entry. Until the sign-in page itself lands this shows a placeholder.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="flex h-screen items-center justify-center font-sans">Sign in</main>
  </StrictMode>,
);
