import { Button, Result } from 'antd';
import { errorText } from '../../services';
import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

type Props = {
  children: ReactNode;
  /** Leaves the page for the home page; none on the home page itself. */
  onHome?: () => void;
};

type State = { failed: boolean; error: unknown; attempt: number };

/**
 * Keeps a page's rendering failure to that page: it shows what failed and a
 * way back, while the sidebar and the other pages go on working.
 */
export class PageErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, error: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failed: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    log.error('Page render failed', { error, componentStack: info.componentStack });
  }

  private retry = () => this.setState(({ attempt }) => ({ failed: false, error: null, attempt: attempt + 1 }));

  render() {
    const { failed, error, attempt } = this.state;
    if (!failed) return <Fragment key={attempt}>{this.props.children}</Fragment>;
    const { onHome } = this.props;
    return (
      <div role="alert">
        <Result
          status="error"
          title="页面出错了"
          subTitle={errorText(error, '未知错误')}
          extra={[
            <Button key="retry" type="primary" onClick={this.retry}>
              重新加载页面
            </Button>,
            onHome && (
              <Button key="home" onClick={onHome}>
                返回主页
              </Button>
            ),
          ]}
        />
      </div>
    );
  }
}
