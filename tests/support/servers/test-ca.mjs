// A certificate authority for tests, made with openssl, and a server
// certificate it signed for 127.0.0.1, ::1 and localhost.
//
// The CA is trusted only where the test run bind-mounts a bundle holding it
// over the system bundle inside a private mount namespace (see
// with-test-ca.sh); the machine's own trust store is never changed.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const systemBundle = '/etc/ssl/certs/ca-certificates.crt';

const openssl = (args, cwd) => execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });

/** Creates the CA and a server certificate in `dir` (kept when present). */
export function makeTestCa(dir) {
  mkdirSync(dir, { recursive: true });
  if (!existsSync(join(dir, 'server.pem'))) {
    openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30',
      '-subj', '/CN=Vorlane Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
    openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr',
      '-subj', '/CN=127.0.0.1'], dir);
    writeFileSync(join(dir, 'server.ext'),
      'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', 'server.pem', '-days', '30', '-extfile', 'server.ext'], dir);
    // A second certificate for a name nobody uses, to see the host-name check fail.
    openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'other.key', '-out', 'other.csr',
      '-subj', '/CN=other.invalid'], dir);
    writeFileSync(join(dir, 'other.ext'), 'subjectAltName=DNS:other.invalid\nextendedKeyUsage=serverAuth\n');
    openssl(['x509', '-req', '-in', 'other.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', 'other.pem', '-days', '30', '-extfile', 'other.ext'], dir);
    const system = existsSync(systemBundle) ? readFileSync(systemBundle, 'utf8') : '';
    writeFileSync(join(dir, 'bundle.pem'), system + '\n' + readFileSync(join(dir, 'ca.pem'), 'utf8'));
  }
  return testCa(dir);
}

/** The files of a CA made by makeTestCa. */
export function testCa(dir) {
  const read = (name) => readFileSync(join(dir, name), 'utf8');
  return {
    dir,
    ca: read('ca.pem'),
    server: { key: read('server.key'), cert: read('server.pem') },
    other: { key: read('other.key'), cert: read('other.pem') },
    bundle: join(dir, 'bundle.pem'),
  };
}

/**
 * The CA of this test run when the system bundle trusts it here (the test
 * script sets VORLANE_TEST_CA_DIR inside its mount namespace), else null.
 */
export function trustedTestCa() {
  const dir = process.env.VORLANE_TEST_CA_DIR;
  if (!dir || !existsSync(join(dir, 'ca.pem')) || !existsSync(systemBundle)) return null;
  const ca = readFileSync(join(dir, 'ca.pem'), 'utf8').trim();
  return readFileSync(systemBundle, 'utf8').includes(ca) ? testCa(dir) : null;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  makeTestCa(process.argv[2]);
}
