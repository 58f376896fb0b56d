// Reading X's web client scripts as text: the operations they define and the
// further scripts they name. Nothing of them is run.
import { absoluteScriptUrls, clientScriptUrl } from './client-page';

/** An operation as a script defines it: its query id and the names of its switches and field toggles. */
export type ScriptOperation = { queryId: string; featureSwitches: string[]; fieldToggles: string[] };

// queryId:"…",operationName:"…",operationType:"query",metadata:{featureSwitches:[…],fieldToggles:[…]}
const operationPattern =
  /queryId:"([\w-]{1,64})",operationName:"(\w+)",operationType:"(\w+)",metadata:\{featureSwitches:\[([^\]]*)\],fieldToggles:\[([^\]]*)\]/g;

const namePattern = /"(\w+)"/g;
const nameList = /^\s*(?:"\w+"\s*(?:,\s*"\w+"\s*)*)?$/;

// The names of a list written as "a","b"; undefined for anything else.
function names(list: string): string[] | undefined {
  if (!nameList.test(list)) return undefined;
  return [...list.matchAll(namePattern)].map((match) => match[1]);
}

/** The query operations of `wanted` that the script defines; the first definition of each counts. */
export function scriptOperations(text: string, wanted: readonly string[]): Map<string, ScriptOperation> {
  const found = new Map<string, ScriptOperation>();
  for (const match of text.matchAll(operationPattern)) {
    const [, queryId, name, type, switchList, toggleList] = match;
    if (type !== 'query' || !wanted.includes(name) || found.has(name)) continue;
    const featureSwitches = names(switchList);
    const fieldToggles = names(toggleList);
    if (featureSwitches && fieldToggles) found.set(name, { queryId, featureSwitches, fieldToggles });
  }
  return found;
}

// "assets/<name>.js", standing as a text of its own.
const assetReference = /["'`]((?:\.\/)?assets\/[\w.~-]+\.js)["'`]/g;

/**
 * The further scripts of the client that a script names: full addresses, and
 * in an /x-web/ script also `assets/<name>.js` relative to its own folder.
 */
export function namedScriptUrls(text: string, scriptUrl: string): string[] {
  const found = new Set(absoluteScriptUrls(text));
  if (new URL(scriptUrl).pathname.startsWith('/x-web/')) {
    for (const [, reference] of text.matchAll(assetReference)) {
      const url = clientScriptUrl(reference, scriptUrl);
      if (url !== undefined) found.add(url);
    }
  }
  return [...found];
}
