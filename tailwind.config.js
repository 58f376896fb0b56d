/** @type {import('tailwindcss').Config} */
export default {
  content: ['./web/index.html', './web/**/*.{ts,tsx}'],
  theme: {
    extend: {
      // Colours that follow the UI kit's theme tokens (published as CSS variables).
      colors: {
        primary: 'var(--ant-color-primary)',
        white: 'var(--ant-color-white, #fff)',
        error: 'var(--ant-color-error)',
        link: 'var(--ant-color-link)',
        secondary: 'var(--ant-color-text-secondary)',
      },
    },
  },
  plugins: [],
};
