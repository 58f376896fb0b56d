/** @type {import('tailwindcss').Config} */
export default {
  content: ['./web/index.html', './web/**/*.{ts,tsx}'],
  theme: { extend: {} },
  plugins: [],
};
