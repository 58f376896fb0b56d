// Sums the reports of every test stage into one "N passed, N failed" line.
// A stage that left no readable report counts as one failure; each of the
// checks (formatting, lint, types) counts as one test. The failed tests are
// named just above that line, so the end of a red run says which they were.
import { existsSync, readFileSync } from 'node:fs';

let passed = 0;
let failed = 0;
const failures = [];
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) {
    console.error(`no report: ${file}`);
    failed += 1;
    continue;
  }
  const text = readFileSync(file, 'utf8');
  if (file.endsWith('.xml')) {
    const suite = text.match(/<testsuite\b[^>]*>/)?.[0] ?? '';
    const attr = (name) => Number(suite.match(new RegExp(`\\b${name}="(\\d+)"`))?.[1] ?? 0);
    const total = attr('tests');
    const bad = attr('failures') + attr('errors');
    passed += total - bad - attr('skipped') - attr('disabled');
    failed += bad;
    if (total === 0) failed += 1;
    for (const testcase of text.split(/<testcase\b/).slice(1)) {
      if (/<(failure|error)\b/.test(testcase)) failures.push(testcase.match(/\bname="([^"]*)"/)?.[1] ?? file);
    }
  } else {
    try {
      const report = JSON.parse(text);
      passed += report.numPassedTests;
      failed += report.numFailedTests;
      // Files that failed to load count once each.
      for (const result of report.testResults ?? []) {
        if (result.status === 'failed' && result.assertionResults.length === 0) {
          failed += 1;
          failures.push(`${result.name} (did not load)`);
        }
        for (const test of result.assertionResults ?? []) {
          if (test.status === 'failed') failures.push(`${result.name} > ${test.fullName ?? test.title}`);
        }
      }
    } catch {
      console.error(`unreadable report: ${file}`);
      failed += 1;
    }
  }
}
for (const name of failures) console.log(`failed: ${name}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
