import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { request } from 'node:http';
import { startService, type RunningService } from '../core.ts';
import { compileNotebook, routes } from './modules.ts';

// A GET of a path exactly as written (fetch would resolve its dot segments first).
function get(origin: string, path: string): Promise<{ status: number; headers: Record<string, unknown>; body: string }> {
  return new Promise((resolve, reject) => {
    request(`${origin}${path}`, (res) => {
      let body = '';
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body }));
    }).on('error', reject).end();
  });
}

describe('modules stand-in', () => {
  let service: RunningService;
  beforeAll(async () => { service = await startService({ name: 'modules', port: 0, routes }); });
  afterAll(async () => { await service.close(); });

  it('serves a fixture notebook compiled into a module, with the CORS header', async () => {
    const answer = await get(service.origin, '/@example/basics.js?v=4');
    expect(answer.status).toBe(200);
    expect(answer.headers).toMatchObject({ 'content-type': 'text/javascript; charset=utf-8', 'access-control-allow-origin': '*' });
    const module = JSON.parse(answer.body.replace(/^export default /, '').replace(/;\n$/, '')) as { version: number; cells: { output?: string; outputs?: string[] }[] };
    expect(module.version).toBe(1);
    expect(module.cells.flatMap((cell) => [...(cell.outputs ?? []), ...(cell.output ? [cell.output] : [])])).toEqual(['greeting', 'viewof$size', 'doubled', 'ticks']);
  });

  it.each(['/@example/missing.js', '/@example/../../../etc/passwd.js', '/@example/%2e%2e/basics.js', '/other'])('answers %s with 404 and the CORS header', async (path) => {
    const answer = await get(service.origin, path);
    expect(answer.status).toBe(404);
    expect(answer.headers['access-control-allow-origin']).toBe('*');
  });

  it('turns a cell that does not transpile into one that throws its SyntaxError', async () => {
    const text = '<notebook><script id="1" type="module">x = 1</script><script id="2" type="module">const y = 2</script></notebook>';
    const module = await compileNotebook(text);
    const cells = JSON.parse(module.slice('export default '.length, -2)).cells as { body: string; outputs?: string[] }[];
    expect(cells[0].body).toBe('() => { throw new SyntaxError("Assignment to external variable \'x\' (1:0)"); }');
    expect(cells[1].outputs).toEqual(['y']);
  });
});
