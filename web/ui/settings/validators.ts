import Joi from 'joi';
import { nameControlRange } from '../../services/name-characters.ts';

/** A field validator: the error text, or "" when the value is valid. */
export type Validator = (value: unknown) => string | Promise<string>;

const forbiddenList = '? * / \\ < > : " |';

export const folderNameMessage = `文件夹名有误，请检查文件夹名是否正确，文件夹名不能包含以下字符：${forbiddenList}`;
export const fileNameMessage = `文件名有误，请检查文件名是否正确，文件名不能包含以下字符：${forbiddenList}`;
export const proxyUrlMessage = '代理地址格式不正确，示例：“http://127.0.0.1:7890”';

// Characters that no Windows file or folder name may hold, and the control
// characters and bidirectional controls that no name here may hold.
const allowed = `[^\\\\/:*?"<>|${nameControlRange}]`;
// Sub-folders are separated by single backslashes: none leading, none doubled.
const folderPattern = new RegExp(`^(?:${allowed}\\\\?)+$`);
// A ".." sub-folder would climb out of the download folder.
const parentSegment = /(?:^|[\\/])\.\.(?:[\\/]|$)/;
const fileNamePattern = new RegExp(`^${allowed}+$`);
const blankOnly = /^\s+$/;

function validatorOf(schema: Joi.StringSchema): Validator {
  return (value) => schema.validate(value).error?.message ?? '';
}

export const saveDirBaseValidator = validatorOf(Joi.string().messages({ 'string.empty': '请填写保存路径模板' }));

export const dirTemplateValidator = validatorOf(
  Joi.string()
    .allow('')
    .pattern(folderPattern)
    .message(folderNameMessage)
    .pattern(parentSegment, { invert: true })
    .message(folderNameMessage)
    .pattern(blankOnly, { invert: true })
    .message('文件夹名不能为纯空格！'),
);

export const fileNameTemplateValidator = validatorOf(
  Joi.string()
    .messages({ 'string.empty': '请填写保存文件名模板' })
    .pattern(fileNamePattern)
    .message(fileNameMessage)
    .pattern(blankOnly, { invert: true })
    .message('文件名不能为纯空格！'),
);

const httpUri = Joi.string().uri({ scheme: ['http'] });
const addressParts = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/is;
const hostLabel = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/i;
const ipv4Part = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
const ipv4Address = new RegExp(`^${ipv4Part}(?:\\.${ipv4Part}){3}$`);

/** A DNS host name: letters, digits and inner hyphens in each label, the last one not a number. */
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
 * the web's URL parser writes it), and the port, when written, is 1 to 65535.
 */
function asciiProxyAddress(address: string): string | null {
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

export const proxyUrlValidator = validatorOf(
  Joi.string()
    .custom((value: string, helpers) => {
      const ascii = asciiProxyAddress(value);
      return ascii !== null && !httpUri.validate(ascii).error ? value : helpers.error('any.invalid');
    })
    .message(proxyUrlMessage),
);
