import { createRoot } from 'react-dom/client';
import { installLogger } from '../../services';
import { appVersion } from './version';
import { Root } from './Root';

export function renderView(): void {
  log.info('Bootstrap view');
  createRoot(document.getElementById('root')!).render(<Root />);
}

export function bootstrapApp(): void {
  installLogger();
  log.info(`App bootstrap, version=${appVersion}`);
  renderView();
}
