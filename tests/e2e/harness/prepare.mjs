// Prepares a run folder outside the namespace: the test CA with its bundle,
// one server certificate per served host name, and the hosts file.
//   node prepare.mjs <dir>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeTestCa } from '../../support/servers/test-ca.mjs';
import { servedHosts } from './names.mjs';

const openssl = (args, cwd) => execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });

/** Certificates signed by the test CA, one per name, in <dir>/hosts/<name>.{key,pem}. */
export function makeHostCertificates(caDir, names) {
  const out = join(caDir, 'hosts');
  mkdirSync(out, { recursive: true });
  for (const name of names) {
    if (existsSync(join(out, `${name}.pem`))) continue;
    openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${name}`], out);
    writeFileSync(join(out, `${name}.ext`), `subjectAltName=DNS:${name}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
    openssl(
      [
        'x509',
        '-req',
        '-in',
        `${name}.csr`,
        '-CA',
        '../ca.pem',
        '-CAkey',
        '../ca.key',
        '-CAcreateserial',
        '-out',
        `${name}.pem`,
        '-days',
        '30',
        '-extfile',
        `${name}.ext`,
      ],
      out,
    );
  }
  return out;
}

export function prepare(dir) {
  mkdirSync(dir, { recursive: true });
  const caDir = join(dir, 'ca');
  makeTestCa(caDir);
  const names = servedHosts();
  makeHostCertificates(caDir, names);
  const system = existsSync('/etc/hosts') ? readFileSync('/etc/hosts', 'utf8') : '';
  // The machine's own names stay (localhost and the host name), the served
  // ones point at the loopback address.
  const kept = system
    .split('\n')
    .filter((line) => !names.some((name) => line.split(/\s+/).slice(1).includes(name)))
    .join('\n');
  writeFileSync(join(dir, 'hosts'), `${kept.trimEnd()}\n${names.map((n) => `127.0.0.1 ${n}`).join('\n')}\n`);
  writeFileSync(join(dir, 'served-hosts.json'), JSON.stringify(names));
}

if (import.meta.url === `file://${process.argv[1]}`) prepare(process.argv[2]);
