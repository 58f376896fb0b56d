// The exact texts of the two store files, as the program writes them: for the
// unit tests and for the integration tests of the real host.

/** settings.json holding the default settings with this download folder. */
export const settingsFileText = (saveDirBase: string) => `{
  "state": {
    "proxy": {
      "enable": true,
      "url": "http://127.0.0.1:7890",
      "useSystem": true
    },
    "download": {
      "saveDirBase": ${JSON.stringify(saveDirBase)},
      "dirTemplate": "",
      "fileNameTemplate": "%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%",
      "sameFileSkip": true
    },
    "app": {
      "autoCheckUpdate": true,
      "acceptPrerelease": false,
      "writeLogs": false
    }
  },
  "version": 2
}`;

/** app-state.json with the default state but for the given fields (`searchHistory` as its JSON text). */
export const appStateFileText = ({ cookieString = '', searchHistory = '[]', latestVersion = '2.2.2' } = {}) => `{
  "state": {
    "cookieString": ${JSON.stringify(cookieString)},
    "searchHistory": ${searchHistory},
    "latestVersion": ${JSON.stringify(latestVersion)},
    "lastCheckUpdateTime": 0,
    "latestUrl": "",
    "systemProxyUrl": ""
  },
  "version": 1
}`;
