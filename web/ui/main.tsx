import '../services';
import { createRoot } from 'react-dom/client';
import logo from '../../host/icons/128x128.png';
import './styles.css';

function Placeholder() {
  return (
    <div className="flex h-screen flex-col items-center justify-center gap-4">
      <img src={logo} width={128} height={128} alt="Vorlane" />
      <p>应用启动中，请稍候...</p>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Placeholder />);
