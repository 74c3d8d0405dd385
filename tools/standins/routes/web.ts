// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
import type { Route } from '../core.ts';

function page(title: string, text: string) {
  const escape = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  return {
    headers: { 'content-type': 'text/html; charset=utf-8' },
    body: `<!doctype html><meta charset="utf-8"><title>${escape(title)}</title><h1>${escape(title)}</h1><p>${escape(text)}</p>`,
  };
}

/** The browser pages that the sign-in page opens. The stand-in account service accepts a request by itself. */
export const signInPages: Route[] = [
  {
    method: 'GET',
    path: '/auth-desktop',
    handle: (request) => page('Confirm sign-in', `Confirmation code ${request.query.code ?? ''}: you may return to Quorvalent Desktop.`),
  },
  { method: 'GET', path: '/login', handle: () => page('Sign up', 'The stand-in service has no accounts to sign up for.') },
];

/** The provider's page where users make the API key that the assistant asks for. */
export const providerKeyPage: Route = {
  method: 'GET',
  path: '/settings/keys',
  handle: () => page('API keys', 'The stand-in service issues no provider keys: any text works with the stand-in agent.'),
};

export const routes: Route[] = [...signInPages, providerKeyPage];
