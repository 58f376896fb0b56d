// The download targets as the crawl benchmark sees them: its downloads go to
// the loopback stand-in of X's media hosts, and the address check is made on
// the X address behind each.
import { xMediaUrl as check } from '../targets';
import { checkedRewrittenUrl } from './download-urls';

export * from '../targets';
export const xMediaUrl = checkedRewrittenUrl(check);
