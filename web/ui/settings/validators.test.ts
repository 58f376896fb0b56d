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

const cases: [string, Validator, string, string][] = [
  ['saveDirBase', saveDirBaseValidator, '/home/me/Downloads', ''],
  ['saveDirBase', saveDirBaseValidator, '', '请填写保存路径模板'],

  ['dirTemplate', dirTemplateValidator, '', ''],
  ['dirTemplate', dirTemplateValidator, '%USER_SCREEN_NAME%', ''],
  ['dirTemplate', dirTemplateValidator, 'a\\b', ''],
  ['dirTemplate', dirTemplateValidator, '%USER_NAME%\\%POST_TIME,d=1%', ''],
  ['dirTemplate', dirTemplateValidator, '\\a', folderNameMessage],
  ['dirTemplate', dirTemplateValidator, 'a\\\\b', folderNameMessage],
  ['dirTemplate', dirTemplateValidator, 'a/b', folderNameMessage],
  ['dirTemplate', dirTemplateValidator, 'a?b', folderNameMessage],
  ['dirTemplate', dirTemplateValidator, '   ', '文件夹名不能为纯空格！'],

  ['fileNameTemplate', fileNameTemplateValidator, '%POST_ID%-%MEDIA_INDEX%%EXT%', ''],
  ['fileNameTemplate', fileNameTemplateValidator, '', '请填写保存文件名模板'],
  ['fileNameTemplate', fileNameTemplateValidator, 'a/b', fileNameMessage],
  ['fileNameTemplate', fileNameTemplateValidator, 'a?b', fileNameMessage],
  ['fileNameTemplate', fileNameTemplateValidator, 'a\\b', fileNameMessage],
  ['fileNameTemplate', fileNameTemplateValidator, 'a|b', fileNameMessage],
  ['fileNameTemplate', fileNameTemplateValidator, '  ', '文件名不能为纯空格！'],

  ['proxy url', proxyUrlValidator, 'http://127.0.0.1:7890', ''],
  ['proxy url', proxyUrlValidator, 'http://user:pass@proxy.example:8080', ''],
  ['proxy url', proxyUrlValidator, 'https://127.0.0.1:7890', proxyUrlMessage],
  ['proxy url', proxyUrlValidator, '127.0.0.1:7890', proxyUrlMessage],
  ['proxy url', proxyUrlValidator, 'socks5://127.0.0.1:1080', proxyUrlMessage],
  ['proxy url', proxyUrlValidator, '', '"value" is not allowed to be empty'],
];

describe('settings validators', () => {
  it.each(cases)('%s %j', async (_field, validator, value, expected) => {
    expect(await validator(value)).toBe(expected);
  });

  it('lists the forbidden characters in the fixed order, separated by blanks', () => {
    expect(folderNameMessage).toBe(
      '文件夹名有误，请检查文件夹名是否正确，文件夹名不能包含以下字符：? * / \\ < > : " |',
    );
    expect(fileNameMessage.endsWith('文件名不能包含以下字符：? * / \\ < > : " |')).toBe(true);
  });
});
