// Script start. Loading the modules begins loading the two store files and
// creates the aria2 client; then the crawl queue, the status poller, the
// first route and the operating-system query start, and last the bootstrap
// installs the logger and renders.
import '../services';
import dayjs from 'dayjs';
import duration from 'dayjs/plugin/duration';
import 'dayjs/locale/zh-cn';
import { pollDownloadTaskStatus, runCreationQueue } from '../download';
import './app/idle-callback';
import './styles.css';
import { bootstrapApp } from './app/bootstrap';
import { startFirstRouteTimer } from './app/routes';
import { queryOsType } from './common/os-dispatch';

dayjs.extend(duration);
dayjs.locale('zh-cn');
// The crawl queue and the status poller run for the whole life of the page; a
// failed poller pass reaches the log as an unhandled rejection.
void runCreationQueue();
void pollDownloadTaskStatus();
startFirstRouteTimer();
void queryOsType();
bootstrapApp();
