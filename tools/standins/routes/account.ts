// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
import type { Route } from '../core.ts';

export const routes: Route[] = [];
