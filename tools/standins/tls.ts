// A certificate authority made at test time, and a server certificate for 127.0.0.1 and
// localhost signed by it. The program trusts it only through its test-only CA setting.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

export interface TestCa {
  caCert: string;
  key: string;
  cert: string;
}

/** Makes (or reuses) the test CA and server certificate in `dir`. Needs the openssl command. */
export function makeTestCa(dir: string): TestCa {
  mkdirSync(dir, { recursive: true });
  const files = { caKey: join(dir, 'ca.key'), caCert: join(dir, 'ca.pem'), key: join(dir, 'server.key'), csr: join(dir, 'server.csr'), cert: join(dir, 'server.pem'), ext: join(dir, 'server.ext') };
  if (existsSync(files.caCert) && existsSync(files.cert) && existsSync(files.key)) {
    return { caCert: files.caCert, key: files.key, cert: files.cert };
  }
  const openssl = (...args: string[]) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=stand-in test CA',
    '-keyout', files.caKey, '-out', files.caCert);
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', files.key, '-out', files.csr);
  execFileSync('sh', ['-c', `printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > "${files.ext}"`]);
  openssl('x509', '-req', '-in', files.csr, '-CA', files.caCert, '-CAkey', files.caKey, '-CAcreateserial',
    '-days', '2', '-extfile', files.ext, '-out', files.cert);
  return { caCert: files.caCert, key: files.key, cert: files.cert };
}
