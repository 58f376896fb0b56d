import Joi from 'joi';
import { nameControlRange } from '../../services/name-characters.ts';
import { asciiProxyAddress } from '../../services/proxy-address.ts';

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

export const proxyUrlValidator = validatorOf(
  Joi.string()
    .custom((value: string, helpers) => {
      const ascii = asciiProxyAddress(value);
      return ascii !== null && !httpUri.validate(ascii).error ? value : helpers.error('any.invalid');
    })
    .message(proxyUrlMessage),
);
