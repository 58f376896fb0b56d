import type { ThemeConfig } from 'antd';

export const theme: ThemeConfig = {
  token: { colorPrimary: '#1d9bf0' },
  cssVar: { key: 'vorlane-theme' },
  hashed: false,
};
