// A small set of rules that catch real faults; style is Prettier's.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

/** @type {import('eslint').Linter.RuleEntry} */
const unused = ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }];

// The page's subsystems; each is reached from outside only through its index.ts
// (web/ui has none: nothing outside it imports it).
const subsystems = ['services', 'x-api', 'download', 'ui'];

/**
 * Refuses, in the files of one subsystem, an import of another subsystem's
 * module other than its index and the modules `allowed` names.
 * @param {string} from
 * @param {Record<string, string[]>} [allowed] modules by subsystem, without their extension
 * @returns {import('eslint').Linter.RuleEntry}
 */
function throughIndexOnly(from, allowed = {}) {
  const patterns = subsystems
    .filter((name) => name !== from)
    .map((name) => ({
      regex: `^(\\.\\./)+${name}/(?!(${['index', ...(allowed[name] ?? [])].join('|')})(\\.tsx?)?$)`,
      message: name === 'ui' ? 'Nothing outside web/ui imports its modules.' : `Import web/${name} through its index.ts.`,
    }));
  return ['error', { patterns }];
}

export default tseslint.config(
  { ignores: ['dist/', 'build/', 'test-results/', 'node_modules/'] },
  {
    files: ['**/*.{js,mjs,cjs}'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node } },
    rules: { 'no-unused-vars': unused },
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node }, parserOptions: { projectService: true } },
    rules: {
      '@typescript-eslint/no-unused-vars': unused,
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
    },
  },
  {
    files: ['web/**/*.tsx', 'web/**/*.ts'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  // Tests and the shared test helpers in web/testing reach the modules they test.
  ...subsystems.map((name) => ({
    files: [`web/${name}/**/*.{ts,tsx}`],
    ignores: ['web/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': throughIndexOnly(name) },
  })),
  {
    // The one deliberate exception: the proxy check, which the integration
    // tests import under Node, reads the two modules it needs without the
    // page's services.
    files: ['web/ui/settings/validators.ts'],
    rules: { 'no-restricted-imports': throughIndexOnly('ui', { services: ['name-characters', 'proxy-address'] }) },
  },
);
