// The stores begin loading their files as soon as the script starts.
import '../services';
import dayjs from 'dayjs';
import duration from 'dayjs/plugin/duration';
import 'dayjs/locale/zh-cn';
import './styles.css';
import { bootstrapApp } from './app/bootstrap';
import { startFirstRouteTimer } from './app/routes';

dayjs.extend(duration);
dayjs.locale('zh-cn');
startFirstRouteTimer();
bootstrapApp();
