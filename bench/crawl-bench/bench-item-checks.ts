// The download address check as the crawl benchmark sees it: its downloads
// go to the loopback stand-in of X's media hosts, and the check is made on
// the X address behind each.
import { xMediaUrl as check } from '../../web/download/item-checks';
import { checkedRewrittenUrl } from '../../web/testing/download-urls';

export * from '../../web/download/item-checks';
export const xMediaUrl = checkedRewrittenUrl(check);
