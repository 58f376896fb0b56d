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

// A key and a request for a certificate of `subject`, then the certificate
// the CA signs for it with the extensions given.
function certify(name, subject, extensions, dir) {
  openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', subject], dir);
  writeFileSync(join(dir, `${name}.ext`), extensions);
  const signing = ['-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '30', '-extfile', `${name}.ext`];
  openssl(['x509', '-req', '-in', `${name}.csr`, '-out', `${name}.pem`, ...signing], dir);
}

/** Creates the CA and a server certificate in `dir` (kept when present). */
export function makeTestCa(dir) {
  mkdirSync(dir, { recursive: true });
  if (!existsSync(join(dir, 'server.pem'))) {
    const ca = ['-subj', '/CN=Vorlane Test CA', '-addext', 'basicConstraints=critical,CA:TRUE'];
    const caUse = ['-addext', 'keyUsage=critical,keyCertSign,cRLSign'];
    openssl(
      ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30', ...ca, ...caUse],
      dir,
    );
    const serverUse = 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n';
    certify('server', '/CN=127.0.0.1', `subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n${serverUse}`, dir);
    // A second certificate for a name nobody uses, to see the host-name check fail.
    certify('other', '/CN=other.invalid', 'subjectAltName=DNS:other.invalid\nextendedKeyUsage=serverAuth\n', dir);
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
