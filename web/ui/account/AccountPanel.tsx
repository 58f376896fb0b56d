import { LogoutOutlined, QuestionCircleOutlined } from '@ant-design/icons';
import { App, Avatar, Button, Form, Input, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { appStateStore, formatCookieString, parseCookieString, toast } from '../../services';
import { fetchAccountInfo, profileUrl, xLegacyOrigin, type AccountInfo } from '../../x-api';

type CookieFields = { auth_token: string; ct0: string };

function storedCookieFields(cookieString: string): CookieFields {
  const cookies = cookieString ? parseCookieString(cookieString) : new Map<string, string | undefined>();
  return { auth_token: cookies.get('auth_token') ?? '', ct0: cookies.get('ct0') ?? '' };
}

function CookieHelp() {
  return (
    <div>
      <p>1. 打开推特并登录。</p>
      <p>2. 按【F12】打开开发者工具。</p>
      <p>3. 找到【应用程序（Applications）】选项卡。</p>
      <p>4. 在左侧列表中找到【Cookie】，展开并选中【{xLegacyOrigin}】。</p>
      <p>5. 在右侧找到名称为【auth_token】和【ct0】的项目，复制相应值填写表单即可。</p>
    </div>
  );
}

/** The signed-in account at the top of the sidebar, with sign-in and sign-out. */
export function AccountPanel() {
  const { modal } = App.useApp();
  const cookieString = appStateStore((s) => s.cookieString);
  const [accountInfo, setAccountInfo] = useState<AccountInfo | null>(null);
  const [probing, setProbing] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [loggingIn, setLoggingIn] = useState(false);
  const [form] = Form.useForm<CookieFields>();

  // Probe the stored cookie string at mount and on every change of it. A probe
  // that ends after the stored value changed again is dropped.
  useEffect(() => {
    let stale = false;
    if (!cookieString) {
      setAccountInfo(null);
      setProbing(false);
      return;
    }
    setProbing(true);
    fetchAccountInfo(cookieString)
      .then((info) => {
        if (!stale) setAccountInfo(info);
      })
      .catch((e) => {
        log.error('Fetch account info failed', e);
        if (!stale) toast.error('获取账号信息失败，请检查 Cookie 或代理配置是否正确');
      })
      .finally(() => {
        if (!stale) setProbing(false);
      });
    return () => {
      stale = true;
    };
  }, [cookieString]);

  const signIn = async (values: CookieFields) => {
    setLoggingIn(true);
    try {
      const newCookieString = formatCookieString(
        new Map([
          ['auth_token', values.auth_token],
          ['ct0', values.ct0],
        ]),
      );
      const info = await fetchAccountInfo(newCookieString);
      setAccountInfo(info);
      setDialogOpen(false);
      appStateStore.getState().setCookieString(newCookieString);
    } catch (e) {
      log.error('Login failed', e);
      toast.error('无法登录，请检查 Cookie 或代理配置是否正确');
    } finally {
      setLoggingIn(false);
    }
  };

  const showHelp = () => {
    modal.confirm({ icon: null, title: '寻找 CookieString 的方法', content: <CookieHelp /> });
  };

  return (
    <div className="px-4">
      <section
        aria-label="个人信息"
        className="flex flex-col items-center border-0 border-b border-solid border-[rgba(255,255,255,0.5)] py-6"
      >
        {accountInfo ? (
          <>
            <div role="alert" className="sr-only">
              账号 {accountInfo.screenName} 已登录
            </div>
            <a
              href={profileUrl(accountInfo.screenName)}
              target="_blank"
              rel="noreferrer"
              title="前往个人主页"
              aria-label="前往个人主页"
            >
              <Avatar size={50} src={accountInfo.avatar} alt="头像" />
            </a>
            <div className="mt-1 font-bold text-white">{accountInfo.screenName}</div>
            <Button
              size="small"
              type="text"
              icon={<LogoutOutlined />}
              className="!text-white hover:!text-gray-300"
              onClick={() => appStateStore.getState().setCookieString('')}
            >
              登出
            </Button>
          </>
        ) : (
          <>
            <div role="alert" className="sr-only">
              账号未登录
            </div>
            <button
              type="button"
              disabled={probing}
              onClick={() => setDialogOpen(true)}
              className={`border-0 bg-transparent p-0 ${probing ? 'cursor-wait' : 'cursor-pointer'}`}
            >
              <Avatar size={50}>{probing ? '加载中' : '登录'}</Avatar>
            </button>
          </>
        )}
      </section>
      <Modal
        title="设置 Twitter 的 Cookie"
        open={dialogOpen}
        confirmLoading={loggingIn}
        onOk={() => form.submit()}
        onCancel={() => setDialogOpen(false)}
      >
        <Form
          form={form}
          labelCol={{ span: 5 }}
          className="mt-4"
          initialValues={storedCookieFields(appStateStore.getState().cookieString)}
          onFinish={(values) => void signIn(values)}
        >
          <Form.Item name="auth_token" label="auth_token" rules={[{ required: true }]}>
            <Input placeholder="名称为 auth_token 的值" />
          </Form.Item>
          <Form.Item name="ct0" label="ct0" rules={[{ required: true }]}>
            <Input placeholder="名称为 ct0 的值" />
          </Form.Item>
        </Form>
        <Button type="link" icon={<QuestionCircleOutlined />} className="p-0" onClick={showHelp}>
          寻找 CookieString 的方法
        </Button>
        {loggingIn && (
          <div role="status" className="sr-only">
            登录中，请稍候
          </div>
        )}
      </Modal>
    </div>
  );
}
