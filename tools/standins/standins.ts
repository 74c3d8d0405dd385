// All stand-ins together, on the ports of the program's settings or on free ports.
import { settings } from './settings.ts';
import { startService, type RunningService, type Route } from './core.ts';
import { makeTestCa, type TestCa } from './tls.ts';
import { routes as accountRoutes } from './routes/account.ts';
import { routes as webRoutes } from './routes/web.ts';
import { routes as agentRoutes } from './routes/agent.ts';
import { routes as telemetryRoutes } from './routes/telemetry.ts';
import { routes as proxyRoutes } from './routes/proxy.ts';
import { routes as modulesRoutes } from './routes/modules.ts';
import { routes as updateRoutes } from './routes/update.ts';

/** The services, each with the setting that holds its address. */
export const services: { name: string; setting: string; routes: Route[]; tls?: boolean }[] = [
  { name: 'account', setting: 'accountApiOrigin', routes: accountRoutes },
  { name: 'web', setting: 'webOrigin', routes: webRoutes },
  { name: 'agent', setting: 'agentOrigin', routes: agentRoutes },
  { name: 'telemetry', setting: 'telemetryOrigin', routes: telemetryRoutes },
  { name: 'proxy', setting: 'fetchProxyOrigin', routes: proxyRoutes },
  { name: 'modules', setting: 'npmCdnOrigin', routes: modulesRoutes },
  { name: 'update', setting: 'updateFeedUrl', routes: updateRoutes, tls: true },
];

export interface Standins {
  services: Record<string, RunningService>;
  ca: TestCa;
  /** Every request received, all services together, in order. */
  records(): RunningService['records'];
  reset(): void;
  close(): Promise<void>;
}

export interface StandinsOptions {
  /** Ports from the settings (the default), or free ports ("free"), as tests in one process may want. */
  ports?: 'settings' | 'free';
  /** Folder for the test CA and the server certificate. */
  tlsDir: string;
  /** Only these services (all by default). */
  only?: string[];
}

function settingsPort(setting: string): number {
  return Number(new URL(settings[setting as keyof typeof settings] as string).port);
}

export async function startStandins(options: StandinsOptions): Promise<Standins> {
  const ca = makeTestCa(options.tlsDir);
  const running: Record<string, RunningService> = {};
  try {
    for (const service of services) {
      if (options.only && !options.only.includes(service.name)) continue;
      running[service.name] = await startService({
        name: service.name,
        port: options.ports === 'free' ? 0 : settingsPort(service.setting),
        routes: service.routes,
        tls: service.tls ? { key: ca.key, cert: ca.cert } : undefined,
      });
    }
  } catch (error) {
    await Promise.all(Object.values(running).map((s) => s.close()));
    throw error;
  }
  return {
    services: running,
    ca,
    records: () => Object.values(running).flatMap((s) => s.records).sort((a, b) => a.time - b.time),
    reset: () => {
      for (const s of Object.values(running)) {
        s.records.length = 0;
        s.rules.length = 0;
        for (const key of Object.keys(s.data)) delete s.data[key];
      }
    },
    close: async () => { await Promise.all(Object.values(running).map((s) => s.close())); },
  };
}
