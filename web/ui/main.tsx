// The stores begin loading their files as soon as the script starts.
import '../services';
import dayjs from 'dayjs';
import duration from 'dayjs/plugin/duration';
import 'dayjs/locale/zh-cn';
import { pollDownloadTaskStatus, runCreationQueue } from '../download';
import './app/idle-callback';
import './styles.css';
import { bootstrapApp } from './app/bootstrap';
import { startFirstRouteTimer } from './app/routes';

dayjs.extend(duration);
dayjs.locale('zh-cn');
// The crawl queue and the status poller run for the whole life of the page; a
// failed poller pass reaches the log as an unhandled rejection.
void runCreationQueue();
void pollDownloadTaskStatus();
startFirstRouteTimer();
bootstrapApp();
