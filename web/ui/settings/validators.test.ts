import { describe, expect, it } from 'vitest';
import {
  dirTemplateValidator,
  fileNameMessage,
  fileNameTemplateValidator,
  folderNameMessage,
  proxyUrlMessage,
  proxyUrlValidator,
  saveDirBaseValidator,
  type Validator,
} from './validators';
import { acceptedProxyAddresses, refusedProxyAddresses } from '../../testing/proxy-addresses';

// NUL, BEL, tab, line break, ESC, the last C0 control, DEL, the first, the
// next-line, the escape-opening and the last C1 control, every bidirectional
// embedding, override and isolate.
const controls = ['\u0000', '\u0007', '\t', '\n', '\u001b', '\u001f', '\u007f', '\u0080', '\u0085', '\u009b', '\u009f'].concat(
  ['202a', '202b', '202c', '202d', '202e', '2066', '2067', '2068', '2069'].map((hex) => String.fromCharCode(parseInt(hex, 16))),
);
// The marks, and the characters beside the controls, which names may hold.
const notControls = ['\u200e', '\u200f', '\u061c', '\u00a0', '\u2065', '\u206a'];

// Each field's validator, with its inputs and the message each gives ("" = valid).
const fields: [string, Validator, [string, string][]][] = [
  [
    'saveDirBase',
    saveDirBaseValidator,
    [
      ['/home/me/Downloads', ''],
      ['', '请填写保存路径模板'],
    ],
  ],
  [
    'dirTemplate',
    dirTemplateValidator,
    [
      ['', ''],
      ['%USER_SCREEN_NAME%', ''],
      ['a\\b', ''],
      ['%USER_NAME%\\%POST_TIME,d=1%', ''],
      ['\\a', folderNameMessage],
      ['a\\\\b', folderNameMessage],
      ['a/b', folderNameMessage],
      ['a?b', folderNameMessage],
      ['..', folderNameMessage],
      ['..\\shared', folderNameMessage],
      ['a\\..', folderNameMessage],
      ['a\\..\\b', folderNameMessage],
      ['..%USER_NAME%', ''],
      ['a..\\...\\.b', ''],
      ['   ', '文件夹名不能为纯空格！'],
      ...controls.map((c): [string, string] => [`%USER_NAME%${c}`, folderNameMessage]),
      ['\t', folderNameMessage],
      // A mark is no embedding, override or isolate.
      ['\u200f%USER_NAME%', ''],
      ...notControls.map((c): [string, string] => [`${c}%USER_NAME%${c}`, '']),
    ],
  ],
  [
    'fileNameTemplate',
    fileNameTemplateValidator,
    [
      ['%POST_ID%-%MEDIA_INDEX%%EXT%', ''],
      ['', '请填写保存文件名模板'],
      ['a/b', fileNameMessage],
      ['a?b', fileNameMessage],
      ['a\\b', fileNameMessage],
      ['a|b', fileNameMessage],
      ['  ', '文件名不能为纯空格！'],
      ...controls.map((c): [string, string] => [`%POST_ID%${c}%EXT%`, fileNameMessage]),
      [' \t ', fileNameMessage],
      ...notControls.map((c): [string, string] => [`%POST_ID%${c}%EXT%`, '']),
    ],
  ],
  [
    'proxy url',
    proxyUrlValidator,
    [
      ['http://127.0.0.1:7890', ''],
      ['http://user:pass@proxy.example:8080', ''],
      ['https://127.0.0.1:7890', proxyUrlMessage],
      ['127.0.0.1:7890', proxyUrlMessage],
      ['socks5://127.0.0.1:1080', proxyUrlMessage],
      ['', '"value" is not allowed to be empty'],
      ...acceptedProxyAddresses.map((address): [string, string] => [address, '']),
      ...refusedProxyAddresses.map((address): [string, string] => [address, proxyUrlMessage]),
    ],
  ],
];

const cases = fields.flatMap(([field, validator, rows]) =>
  rows.map(([value, expected]) => [field, value, expected, validator] as const),
);

describe('settings validators', () => {
  it.each(cases)('%s %j gives %j', async (_field, value, expected, validator) => {
    expect(await validator(value)).toBe(expected);
  });

  it('lists the forbidden characters in the fixed order, separated by blanks', () => {
    expect(folderNameMessage).toBe('文件夹名有误，请检查文件夹名是否正确，文件夹名不能包含以下字符：? * / \\ < > : " |');
    expect(fileNameMessage.endsWith('文件名不能包含以下字符：? * / \\ < > : " |')).toBe(true);
  });
});
