import { theme as antdTheme, type ThemeConfig } from 'antd';

// Symbola last: status symbols asked for in text style (✅︎, ⏸︎) have no glyph
// in the colour emoji font, and font fallback does not find it by itself.
const fontFamily = `${antdTheme.getDesignToken().fontFamily}, Symbola`;

export const theme: ThemeConfig = {
  token: { colorPrimary: '#1d9bf0', fontFamily },
  cssVar: { key: 'vorlane-theme' },
  hashed: false,
};
