// One reading of X's web client: the x.com page, then its scripts as text,
// until the three operations are found or a bound is reached.
import { appStateStore, errorText, request } from '../services';
import { fetchXPage } from './account';
import { pageScriptUrls, pageSwitchValues } from './client-page';
import { namedScriptUrls, scriptOperations, type ScriptOperation } from './client-scripts';
import { operationFieldToggles, operationNames, type OperationName } from './config';
import { buildHeaders } from './headers';

/** What is sent for an operation: its query id, switches and field toggles, each in order. */
export type OperationSetup = { queryId: string; features: Record<string, boolean>; fieldToggles: Record<string, boolean> };

export type WebClientReading = { operations: Partial<Record<OperationName, OperationSetup>>; scripts: number };

export const maxScripts = 100;
export const maxScriptBytes = 40_000_000;

// The UTF-8 length of a text, counted without encoding it.
function utf8Length(text: string): number {
  let bytes = text.length;
  for (let at = 0; at < text.length; at++) {
    const code = text.charCodeAt(at);
    if (code < 0x80) continue;
    if (code < 0x800) {
      bytes += 1;
    } else {
      bytes += 2;
      // A surrogate pair: four bytes for its two units.
      const next = text.charCodeAt(at + 1);
      if (code >= 0xd800 && code < 0xdc00 && next >= 0xdc00 && next < 0xe000) at++;
    }
  }
  return bytes;
}

async function fetchScript(url: string): Promise<string | undefined> {
  try {
    const response = await request({ method: 'GET', url, responseType: 'text', headers: buildHeaders(false) });
    return response.status < 400 && typeof response.body === 'string' ? response.body : undefined;
  } catch {
    return undefined;
  }
}

// The switches with the page's values (false where it gives none), the field
// toggles with the values sent today (else false).
function setupOf(name: OperationName, operation: ScriptOperation, switches: Map<string, boolean>): OperationSetup {
  const today = operationFieldToggles[name];
  return {
    queryId: operation.queryId,
    features: Object.fromEntries(operation.featureSwitches.map((switchName) => [switchName, switches.get(switchName) ?? false])),
    fieldToggles: Object.fromEntries(operation.fieldToggles.map((toggle) => [toggle, today[toggle] ?? false])),
  };
}

/**
 * Reads the operations of X's web client: the x.com page with the stored
 * cookies, then the scripts it names and those they name in turn, at most
 * `maxScripts` of them and `maxScriptBytes` in all. Logs one line.
 */
export async function readWebClient(): Promise<WebClientReading> {
  const found = new Map<OperationName, ScriptOperation>();
  let page: string;
  try {
    page = await fetchXPage(appStateStore.getState().cookieString);
  } catch (error) {
    log.warn(`Read X's web client: the page failed (${errorText(error, 'unknown reason')}), 0 scripts read, no operation found`);
    return { operations: {}, scripts: 0 };
  }
  const switches = pageSwitchValues(page);
  const queue = pageScriptUrls(page);
  const queued = new Set(queue);
  let fetched = 0;
  let scripts = 0;
  let failed = 0;
  let bytes = 0;
  let bound = '';
  while (queue.length > 0 && found.size < operationNames.length) {
    if (fetched >= maxScripts) {
      bound = `, stopped at ${maxScripts} scripts`;
      break;
    }
    const url = queue.shift() as string;
    fetched++;
    const text = await fetchScript(url);
    if (text === undefined) {
      failed++;
      continue;
    }
    const size = utf8Length(text);
    if (bytes + size > maxScriptBytes) {
      bound = `, stopped at ${maxScriptBytes / 1_000_000} MB before ${url}`;
      break;
    }
    bytes += size;
    scripts++;
    for (const [name, operation] of scriptOperations(text, operationNames)) {
      if (!found.has(name as OperationName)) found.set(name as OperationName, operation);
    }
    for (const next of namedScriptUrls(text, url)) {
      if (!queued.has(next)) {
        queued.add(next);
        queue.push(next);
      }
    }
  }
  const operations: WebClientReading['operations'] = {};
  for (const name of operationNames) {
    const operation = found.get(name);
    if (operation) operations[name] = setupOf(name, operation, switches);
  }
  const names = Object.keys(operations);
  const line = `Read X's web client: ${scripts} scripts read${failed > 0 ? ` (${failed} failed)` : ''}, ${names.length > 0 ? `found ${names.join(', ')}` : 'no operation found'}${bound}`;
  if (names.length > 0) log.info(line);
  else log.warn(line);
  return { operations, scripts };
}
