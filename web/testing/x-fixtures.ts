// Timeline pages from the real X answers of the project's fixtures, read by the
// X client's own timeline readers.
import { readUserMediaPage, readUserTweetsPage } from '../x-api/graphql';
import { loadFixture } from './x-answers';
import type { TimelinePage } from '../x-api';

/** The page that a captured UserMedia or UserTweets answer holds, with its bottom cursor. */
export function fixturePage(file: string): TimelinePage {
  const answer = loadFixture(file);
  return file.startsWith('user-tweets-') ? readUserTweetsPage(answer) : readUserMediaPage(answer);
}
