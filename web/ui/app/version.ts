/** The front end's version; the host is configured with the same one. */
export const appVersion = '2.2.2';
