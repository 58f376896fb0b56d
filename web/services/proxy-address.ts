// The host of a proxy address, checked and written in ASCII: the form that
// the settings page checks and the one that aria2c, which converts no
// international name, is given.

const addressParts = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/is;
// Underscores as well: resolvers take them, and container service names often hold one.
const hostLabel = /^[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9_])?$/i;
const ipv4Part = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
const ipv4Address = new RegExp(`^${ipv4Part}(?:\\.${ipv4Part}){3}$`);

/** A DNS host name: letters, digits, underscores and inner hyphens in each label, the last one not a number. */
function isHostName(host: string): boolean {
  const name = host.endsWith('.') ? host.slice(0, -1) : host;
  const labels = name.split('.');
  return name.length <= 253 && labels.every((label) => hostLabel.test(label)) && !/^\d+$/.test(labels.at(-1)!);
}

/** The host, and the port with its colon ("" when none is written). */
function splitHostPort(hostPort: string): [string, string] | null {
  if (hostPort.startsWith('[')) {
    const end = hostPort.indexOf(']');
    return end < 0 ? null : [hostPort.slice(0, end + 1), hostPort.slice(end + 1)];
  }
  const colon = hostPort.indexOf(':');
  return colon < 0 ? [hostPort, ''] : [hostPort.slice(0, colon), hostPort.slice(colon)];
}

/**
 * The address with its host in ASCII, when the host is an IPv6 address in
 * brackets, four decimal IPv4 parts or a host name (an international one as
 * the web's URL parser writes it), and the port, when written, is 1 to 65535;
 * else null. Everything but the host stays as it is written.
 */
export function asciiProxyAddress(address: string): string | null {
  const parts = addressParts.exec(address);
  if (!parts) return null;
  const [, scheme, authority, rest] = parts;
  const at = authority.lastIndexOf('@');
  const hostAndPort = splitHostPort(authority.slice(at + 1));
  if (!hostAndPort) return null;
  let [host] = hostAndPort;
  const port = hostAndPort[1];
  if (port && !(/^:\d+$/.test(port) && Number(port.slice(1)) >= 1 && Number(port.slice(1)) <= 65535)) return null;
  if (host.startsWith('[')) {
    // The rest of the IPv6 form is the URI check's; a future address form is no address yet.
    if (/^\[v/i.test(host)) return null;
  } else {
    if (/[^\x20-\x7e]/.test(host)) {
      try {
        host = new URL(`http://${host}`).hostname;
      } catch {
        return null;
      }
    }
    if (!ipv4Address.test(host) && !isHostName(host)) return null;
  }
  return scheme + authority.slice(0, at + 1) + host + port + rest;
}
