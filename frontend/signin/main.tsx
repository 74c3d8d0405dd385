// Sign-in page entry. Rendered without StrictMode so that, in development as in the
// built program, the page sends exactly one start request.
import { createRoot } from 'react-dom/client';
import '../shared/styles.css';
import { SignInPage } from './signin-page.tsx';

createRoot(document.getElementById('root')!).render(<SignInPage />);
