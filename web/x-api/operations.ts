// Sending an operation with the query id X takes: the one kept from X's web
// client, else the built-in one; when X has retired both, the ones read
// again from its web client, one reading at a time for the whole program.
import { appStateStore, isJsonObject, request, untilAborted, type KeptXOperation, type Response } from '../services';
import { operationFeatures, operationFieldToggles, operationNames, queryIds, xOrigin, type OperationName } from './config';
import { buildHeaders } from './headers';
import { dig, digList, timelineInstructionList } from './read';
import { readWebClient, type OperationSetup, type WebClientReading } from './web-client';

const graphqlBase = `${xOrigin}/i/api/graphql`;

/** No reading of X's web client within this time after one that found nothing for an operation. */
export const rereadPause = 10 * 60 * 1000;

/** X has retired the query ids of an operation, and its web client gave none that X takes. */
export class RetiredQueryError extends Error {
  constructor(readonly operation: OperationName) {
    super('X 的接口已更新，请检查 Vorlane 是否有新版本');
    this.name = 'RetiredQueryError';
  }
}

let reading: Promise<WebClientReading> | undefined;
const fruitlessAt = new Map<OperationName, number>();

function builtIn(name: OperationName): OperationSetup {
  return { queryId: queryIds[name], features: operationFeatures[name], fieldToggles: operationFieldToggles[name] };
}

function kept(name: OperationName): KeptXOperation | undefined {
  const operations = appStateStore.getState().xOperations;
  return operations && Object.hasOwn(operations, name) ? operations[name] : undefined;
}

function keep(found: WebClientReading['operations']): void {
  const readAt = Date.now();
  const operations = { ...appStateStore.getState().xOperations };
  for (const [name, setup] of Object.entries(found)) operations[name] = { ...setup, readAt };
  appStateStore.getState().setXOperations(operations);
}

// Drops a kept operation that X refused, unless a newer one stands there already.
function forget(name: OperationName, queryId: string): void {
  const operations = { ...appStateStore.getState().xOperations };
  if (operations[name]?.queryId !== queryId) return;
  delete operations[name];
  appStateStore.getState().setXOperations(operations);
}

/** Whether the answer holds the data the operation reads: the account, or the timeline's instructions. */
export function hasOperationData(name: OperationName, body: unknown): boolean {
  if (name === 'UserByScreenName') return isJsonObject(dig(body, 'data', 'user', 'result'));
  return timelineInstructionList(body) !== undefined;
}

function errorMessages(body: unknown): string[] {
  return (digList(body, 'errors') ?? []).map((error) => dig(error, 'message')).filter((message) => typeof message === 'string');
}

/** X's answer to a query id it no longer takes: 404, or "Query: Unspecified" without the operation's data. */
export function isRetiredAnswer(name: OperationName, response: Response): boolean {
  if (response.status === 404) return true;
  return (
    errorMessages(response.body).some((message) => message.includes('Query: Unspecified')) && !hasOperationData(name, response.body)
  );
}

/**
 * A 2xx answer that carries errors and none of the data the operation reads
 * fails with X's first error message. An answer with both keeps its reading.
 */
export function checkErrorsWithoutData(name: OperationName, response: Response): void {
  if (response.status < 200 || response.status >= 300 || hasOperationData(name, response.body)) return;
  const errors = digList(response.body, 'errors');
  if (!errors || errors.length === 0) return;
  const first = dig(errors[0], 'message');
  const message = typeof first === 'string' && first !== '' ? first : `status=${response.status}`;
  log.error(`Response error: ${message}`, response);
  throw new Error(`Response error: ${message}`);
}

// The operation as read from X's web client, with an id other than those X
// refused: from a reading under way, from one that ended while the request
// was out, or from a new reading unless one found nothing for it lately.
async function readOperation(name: OperationName, refused: Set<string>, signal?: AbortSignal): Promise<OperationSetup | undefined> {
  if (!reading) {
    const known = kept(name);
    if (known && !refused.has(known.queryId)) return known;
    const lastFruitless = fruitlessAt.get(name);
    if (lastFruitless !== undefined && Date.now() - lastFruitless < rereadPause) return undefined;
    reading = readWebClient()
      .then((result) => {
        const now = Date.now();
        for (const operation of operationNames) {
          if (result.operations[operation]) fruitlessAt.delete(operation);
          else fruitlessAt.set(operation, now);
        }
        keep(result.operations);
        return result;
      })
      .finally(() => {
        reading = undefined;
      });
  }
  const result = await untilAborted(reading, signal);
  const setup = result.operations[name];
  if (setup && !refused.has(setup.queryId)) return setup;
  if (setup) fruitlessAt.set(name, Date.now());
  return undefined;
}

/** The host's failure for an answer whose body is not a JSON object. */
export function isDecodeError(error: unknown): boolean {
  return typeof error === 'string' && error.startsWith('error decoding response body');
}

// An answer that is not JSON is asked for once as text, to learn its status:
// a 404 is returned as it came (X retires ids so, often with an empty body);
// any other answer is retried as usual.
async function send(name: OperationName, setup: OperationSetup, variables: object, signal?: AbortSignal): Promise<Response> {
  // Each parameter is the compact JSON of one object; field toggles only where there are some.
  const query: Record<string, string> = { features: JSON.stringify(setup.features) };
  if (Object.keys(setup.fieldToggles).length > 0) query.fieldToggles = JSON.stringify(setup.fieldToggles);
  query.variables = JSON.stringify(variables);
  const options = {
    method: 'GET',
    url: `${graphqlBase}/${setup.queryId}/${name}`,
    headers: buildHeaders(true),
    query,
    ...(signal && { signal }),
  };
  let asked = false;
  const onFailure = async (error: unknown): Promise<Response | undefined> => {
    if (asked || !isDecodeError(error)) return undefined;
    asked = true;
    try {
      const answer = await request({ ...options, responseType: 'text', onFailure: (failure) => Promise.reject(failure) });
      return answer.status === 404 ? answer : undefined;
    } catch {
      signal?.throwIfAborted();
      return undefined;
    }
  };
  return request({ ...options, responseType: 'json', onFailure });
}

/**
 * One GET of an operation. The kept operation goes first, then the built-in
 * one; when X has retired every id sent, the request is tried once more with
 * the operation read from X's web client, else it fails with a
 * RetiredQueryError. Other answers are returned as they came.
 */
export async function sendOperation(name: OperationName, variables: object, signal?: AbortSignal): Promise<Response> {
  const refused = new Set<string>();
  const own = kept(name);
  const first = own ?? builtIn(name);
  let response = await send(name, first, variables, signal);
  if (!isRetiredAnswer(name, response)) return response;
  refused.add(first.queryId);
  if (own && !refused.has(queryIds[name])) {
    log.warn(`X refused the kept query id of ${name}, trying the built-in one`);
    response = await send(name, builtIn(name), variables, signal);
    if (!isRetiredAnswer(name, response)) {
      forget(name, own.queryId);
      return response;
    }
    refused.add(queryIds[name]);
    forget(name, own.queryId);
  }
  log.warn(`X refused the query id of ${name}`, response);
  const read = await readOperation(name, refused, signal);
  if (!read) throw new RetiredQueryError(name);
  response = await send(name, read, variables, signal);
  if (!isRetiredAnswer(name, response)) return response;
  log.warn(`X refused the query id of ${name} read from its web client`, response);
  fruitlessAt.set(name, Date.now());
  throw new RetiredQueryError(name);
}
