// Sums the reports of every test stage into one "N passed, N failed" line.
// A stage that left no readable report counts as one failure; each of the
// checks (formatting, lint, types) counts as one test.
import { existsSync, readFileSync } from 'node:fs';

let passed = 0;
let failed = 0;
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
  } else {
    try {
      const report = JSON.parse(text);
      passed += report.numPassedTests;
      failed += report.numFailedTests;
      // Files that failed to load count once each.
      failed += (report.testResults ?? []).filter((r) => r.status === 'failed' && r.assertionResults.length === 0).length;
    } catch {
      console.error(`unreadable report: ${file}`);
      failed += 1;
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
