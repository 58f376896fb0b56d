import { Button, Input, Tooltip, type InputProps } from 'antd';
import { errorText, hostClipboard, toast } from '../../services';
import { renderFileName, renderFolderNames, samplePostMedia, templateVariables } from '../../download';

export const templateHelpId = 'file-name-template-input-variables';

export function TemplateVariableHelp() {
  const copy = async (name: string) => {
    await hostClipboard.writeText(`%${name}%`);
    toast.success('已复制到剪贴板');
  };
  return (
    <div id={templateHelpId} aria-label="可用变量" className="mb-3 rounded bg-gray-100 p-3 text-sm">
      <details>
        <summary className="cursor-pointer font-bold">可用变量</summary>
        <ul className="my-2 flex list-none flex-wrap gap-2 p-0">
          {Object.entries(templateVariables).map(([name, variable]) => (
            <li key={name}>
              <Tooltip
                title={
                  variable.params?.length ? (
                    <div>
                      参数列表：
                      {variable.params.map((param) => (
                        <div key={param.name}>
                          <b>{param.name}</b>：{param.desc}（默认：{param.default}）
                        </div>
                      ))}
                    </div>
                  ) : undefined
                }
              >
                <Button size="small" title="点击复制" onClick={() => void copy(name)}>
                  %{name}% - {variable.desc}
                </Button>
              </Tooltip>
            </li>
          ))}
        </ul>
        <div>参数格式：%VARIABLE,a=1,b=2%，如 %CONTENT,t=32% 代表推文内容截断 32 字符。</div>
      </details>
    </div>
  );
}

/** Which name a template makes: the sub-folders, or the file name. */
export type TemplateKind = 'folder' | 'file';

// The names as a download gets them: marked and shortened like the real ones.
function preview(template: string, kind: TemplateKind): string {
  if (!template) return '';
  try {
    return kind === 'folder' ? renderFolderNames(template, samplePostMedia).join('\\') : renderFileName(template, samplePostMedia);
  } catch (e) {
    return errorText(e, '');
  }
}

export function TemplatePreview({ value, kind = 'file' }: { value?: string; kind?: TemplateKind }) {
  return (
    <div className="mt-4 text-sm text-gray-500">
      <b>输出示例：</b>
      {preview(value ?? '', kind)}
    </div>
  );
}

type TemplateInputProps = {
  value?: string;
  kind?: TemplateKind;
  onChange?: (text: string) => void;
} & Omit<InputProps, 'value' | 'onChange'>;

/** A template field: the variable help, the text input and the live preview. */
export function TemplateInput({ value, onChange, kind = 'file', ...rest }: TemplateInputProps) {
  const describedBy = [templateHelpId, rest['aria-describedby']].filter(Boolean).join(' ');
  return (
    <div>
      <TemplateVariableHelp />
      <Input
        {...rest}
        aria-describedby={describedBy}
        placeholder="请输入内容，支持使用变量"
        value={value}
        onChange={(e) => onChange?.(e.target.value)}
      />
      <TemplatePreview value={value} kind={kind} />
    </div>
  );
}
