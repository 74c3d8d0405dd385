// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
import type { Route, ServiceState, StandinRequest } from '../core.ts';

/** One usage record as the program sends it (the body's only event). */
export interface BeaconEvent {
  data: { window_id: string | null };
  device_id: string;
  event_version: number;
  location: string;
  release: null;
  tags: Record<string, never>;
  time: string;
  type: string;
  user_agent: string;
  user_id: string | null;
}

/**
 * How the stand-in answers records, set in `service.data.answer` by a test: a status
 * (200 by default), or "never" to accept the request and keep it waiting until the
 * service closes. Other answers (a 503, a delay) can also be scripted with rules.
 */
export type BeaconAnswer = number | 'never';

/** The events received so far, in order, as parsed; malformed records are not kept. */
export function beaconEvents(service: ServiceState): BeaconEvent[] {
  return (service.data.events ??= []) as BeaconEvent[];
}

function parseRecord(request: StandinRequest): BeaconEvent | undefined {
  if (request.headers['content-type'] !== 'text/plain') return undefined;
  try {
    const body = JSON.parse(request.body) as { events?: unknown; send_time?: unknown };
    if (!Array.isArray(body.events) || body.events.length !== 1 || typeof body.send_time !== 'string') return undefined;
    const event = body.events[0] as BeaconEvent;
    return typeof event?.type === 'string' && typeof event.device_id === 'string' ? event : undefined;
  } catch {
    return undefined;
  }
}

export const routes: Route[] = [
  {
    method: 'POST',
    path: '/beacon-events',
    handle(request, service) {
      const answer = (service.data.answer ?? 200) as BeaconAnswer;
      const event = parseRecord(request);
      if (!event) return { status: 400, body: 'expected a text/plain JSON body {"events":[one event],"send_time":…}' };
      beaconEvents(service).push(event);
      if (answer === 'never') return new Promise(() => {});
      return { status: answer, body: '' };
    },
  },
];
